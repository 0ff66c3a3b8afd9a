// The reference: a Qt program that only shows one empty window.
#include <QApplication>
#include <QWidget>

#include "ShownClock.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(1600, 900);
  window.show();
  ReportWhenExposed(window);
  return 0;
}
