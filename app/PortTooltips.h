#pragma once
/// Each item of the port chooser says, as its tooltip, which device it opens and what that is:
/// "COM1: /dev/ttyACM0, Arduino Uno" on Linux, Windows' own name "USB Serial Port (COM3)" there.

#include "platform/vcl/StdCtrls.h"

void DescribePorts(TComboBox& AChooser);
