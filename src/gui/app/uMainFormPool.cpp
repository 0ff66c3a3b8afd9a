// The main window's pool services, kept by its pool controller.
#include "app/uMainForm.h"
#include "app/uPoolController.h"

void TMainForm::RefreshPool() { pool_->RefreshPool(); }

bool TMainForm::PlacePoolItem(int pool_index, int track_index, double time) {
  return pool_->PlacePoolItem(pool_index, track_index, time);
}
