#pragma once
/// The serial control's Settings text: "baud,parity,data bits,stop bits", such as "2400,n,8,1".

#include <string>

#include <QSerialPort>

struct LineSettings {
    qint32 Baud = 9600;
    QSerialPort::Parity Parity = QSerialPort::NoParity;
    QSerialPort::DataBits DataBits = QSerialPort::Data8;
    QSerialPort::StopBits StopBits = QSerialPort::OneStop;
};

/// Parity n, e, o, m or s (either case); data bits 5 to 8; stop bits 1, 1.5 or 2. Throws Exception
/// with a sentence naming what is wrong for any other text.
LineSettings ParseLineSettings(const std::string& AText);
