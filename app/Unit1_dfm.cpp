// The main window's form definition.

#include "app/Unit1.h"

// Describes the main window as data, which the form's constructor receives together with its table
// of handlers. The names tie the two together: each component's Name matches a DefinedComponent
// string in the class, and each event's value matches a handler name published by the constructor,
// so renaming one means renaming the other. The chooser offers 1 to 9, one item per line of Items,
// and starts at index 0 with the text "1", so the first port opened is COM1.
const TFormDefinition Form1Definition = {
    .Name = "Form1",
    .Properties = {
        {"Left", "0"},
        {"Top", "0"},
        {"BorderStyle", "bsDialog"},
        {"Caption", "Tavrino1.0"},
        {"ClientHeight", "33"},
        {"ClientWidth", "165"},
        {"Color", "clBtnFace"},
        {"Font.Charset", "DEFAULT_CHARSET"},
        {"Font.Color", "clWindowText"},
        {"Font.Height", "-11"},
        {"Font.Name", "Tahoma"},
        {"Font.Style", "[]"},
        {"PixelsPerInch", "96"},
        {"TextHeight", "13"},
    },
    .Components = {
        {
            .Class = ClassOf<TLabel>("TLabel"),
            .Name = "Label1",
            .Properties = {{"Left", "8"}, {"Top", "8"}, {"Width", "80"}, {"Height", "13"}, {"Caption", "Comport number"}},
            .Events = {},
        },
        {
            .Class = ClassOf<TMSComm>("TMSComm"),
            .Name = "MSComm1",
            .Properties = {{"Left", "8"}, {"Top", "5"}, {"Width", "32"}, {"Height", "32"}},
            .Events = {{"OnComm", "MSComm1Comm"}},
        },
        {
            .Class = ClassOf<TComboBox>("TComboBox"),
            .Name = "cbxCptNum",
            .Properties = {
                {"Left", "94"},
                {"Top", "5"},
                {"Width", "33"},
                {"Height", "21"},
                {"ItemHeight", "13"},
                {"ItemIndex", "0"},
                {"MaxLength", "1"},
                {"TabOrder", "1"},
                {"Text", "1"},
                {"Items", "1\n2\n3\n4\n5\n6\n7\n8\n9"},
            },
            .Events = {{"OnChange", "cbxCptNumChange"}},
        },
    },
};
