// Scroll bars drawn in the theme's colours: a dark trough, a raised thumb that lightens
// under the mouse, no arrow buttons. Applied application-wide by the theme set-up.
#pragma once

#include <QString>

QString ThemedScrollStyleSheet();
