/*
 * Gives each item of the chooser a tooltip, from a list of ports taken once per call.
 */
#include "app/PortTooltips.h"

#include <cstdlib>

#include <QComboBox>

#include "serial/SerialPorts.h"

void DescribePorts(TComboBox& AChooser)
{
    QComboBox& chooser = *AChooser.ComboBox();
    const auto present = SerialPortsPresent();
    for (int item = 0; item < chooser.count(); ++item) {
        // The number comes from the item's text, not its index: item 0 reads "1" and stands for
        // COM1.
        const int number = std::atoi(chooser.itemText(item).toStdString().c_str());
        chooser.setItemData(item, QString::fromStdString(DescribeComPort(number, present)), Qt::ToolTipRole);
    }
}
