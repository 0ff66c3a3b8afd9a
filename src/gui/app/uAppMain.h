// The program's start-up steps, shared by main and the start-up benchmark.
#pragma once

class QApplication;

// Before the application object: the libmpv preload, the platform (xcb under Wayland, so
// the preview can be embedded) and high-dpi scaling.
void PrepareGuiEnvironment();
// After it: the title, Qt's Russian texts, the C numeric locale libmpv needs, and the theme's
// two set-up calls.
void SetupApplication(QApplication& app);
// Qt's Russian texts were found and installed (package qt6-translations-l10n).
bool QtTranslationLoaded();
