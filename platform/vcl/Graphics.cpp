#include "platform/vcl/Graphics.h"

#include <filesystem>
#include <map>

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

#include "platform/vcl/SysUtils.h"

namespace {

QPalette::ColorRole SystemColor(const std::string& AColor)
{
    static const std::map<std::string, QPalette::ColorRole> roles = {
        {"clBtnFace", QPalette::Button},
        {"clWindow", QPalette::Base},
        {"clWindowText", QPalette::WindowText},
        {"clBtnText", QPalette::ButtonText},
    };
    auto role = roles.find(AColor);
    if (role == roles.end())
        throw Exception("'" + AColor + "' is not a colour this framework knows");
    return role->second;
}

// Fonts with the same metrics as a Windows font, for systems that do not have it. Windows dialogs
// are laid out to the pixel for their font; another font's wider letters would be cut off.
const std::map<std::string, std::vector<std::string>> MetricCompatibleFiles = {
    {"Tahoma", {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"}},
};

QString InstalledFamily(const std::string& AName)
{
    const QString family = QString::fromStdString(AName);
    if (QFontDatabase::hasFamily(family))
        return family;
    auto files = MetricCompatibleFiles.find(AName);
    if (files != MetricCompatibleFiles.end()) {
        for (const auto& file : files->second) {
            if (!std::filesystem::exists(file))
                continue;
            int id = QFontDatabase::addApplicationFont(QString::fromStdString(file));
            if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                return QFontDatabase::applicationFontFamilies(id).first();
        }
    }
    return family;  // Qt picks its closest match
}

}  // namespace

void SetColor(QWidget& AWidget, const std::string& AColor)
{
    QPalette palette = AWidget.palette();
    palette.setColor(QPalette::Window, palette.color(SystemColor(AColor)));
    AWidget.setPalette(palette);
}

void SetFont(QWidget& AWidget, const std::string& AProperty, const std::string& AValue)
{
    QFont font = AWidget.font();
    if (AProperty == "Name") {
        font.setFamily(InstalledFamily(AValue));
    } else if (AProperty == "Height") {
        int height = std::stoi(AValue);
        if (height < 0)
            font.setPixelSize(-height);  // the character height alone, in pixels
        else if (height > 0)
            font.setPixelSize(height);
    } else if (AProperty == "Color") {
        QPalette palette = AWidget.palette();
        palette.setColor(QPalette::WindowText, palette.color(SystemColor(AValue)));
        AWidget.setPalette(palette);
        return;
    } else if (AProperty == "Charset" || AProperty == "Style") {
        return;  // Qt's fonts are Unicode; the default charset and plain style need nothing
    } else {
        throw Exception("Font." + AProperty + " is not a font property this framework knows");
    }
    AWidget.setFont(font);
}
