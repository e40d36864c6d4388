#pragma once
/// Colours and fonts as a form definition names them.

#include <string>

class QWidget;

/// "clBtnFace", "clWindowText", ...: the system colours the framework knows.
void SetColor(QWidget& AWidget, const std::string& AColor);
/// One font property: "Name", "Height" (negative: pixels), "Charset", "Color", "Style".
/// A font family that is not installed is looked for among the known metric-compatible files.
void SetFont(QWidget& AWidget, const std::string& AProperty, const std::string& AValue);
