// The built-in 32x32 icon of the window and the application, drawn in code.
#pragma once

#include <QIcon>

QIcon AppIcon();
