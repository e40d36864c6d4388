#pragma once
/// What the user reads when Qt cannot show a window at all: what is missing, and what to do.

#include <string>

std::string NoDisplayMessage();
