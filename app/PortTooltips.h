#pragma once
/// Each item of the port chooser says, as its tooltip, which device it opens and what that is:
/// "COM1: /dev/ttyACM0, Arduino Uno".

#include "platform/vcl/StdCtrls.h"

void DescribePorts(TComboBox& AChooser);
