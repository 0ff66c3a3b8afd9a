// Colours and font sizes of the timeline, in one place so painting and tests agree on them.
#pragma once

#include <QColor>

struct TTimelineColors {
  static inline const QColor Background{0x1E, 0x1E, 0x1E};
  static inline const QColor RowEven{0x23, 0x23, 0x23};
  static inline const QColor RowOdd{0x1F, 0x1F, 0x1F};
  static inline const QColor Line{0x3A, 0x3A, 0x3A};  // separators, ruler ticks, unlit buttons
  static inline const QColor Ruler{0x2A, 0x2A, 0x2A};
  static inline const QColor Text{0xC8, 0xC8, 0xC8};  // ruler labels, audible track names
  static inline const QColor Header{0x26, 0x26, 0x26};
  static inline const QColor HeaderSelected{0x3A, 0x3A, 0x3A};
  static inline const QColor Accent{0x30, 0xC0, 0xFF};
  static inline const QColor TextDim{0x80, 0x80, 0x80};  // silenced names, clip counts
  static inline const QColor MuteLit{0xD0, 0x40, 0x40};
  static inline const QColor SoloLit{0xD0, 0xC0, 0x40};
  static inline const QColor ClipSelected{0x8A, 0x60, 0x38};
  static inline const QColor ClipImage{0x2A, 0x5A, 0x4A};
  static inline const QColor ClipAudio{0x2A, 0x4A, 0x5A};
  static inline const QColor ClipVideo{0x6B, 0x4A, 0x2A};  // also black fillers
  static inline const QColor ClipOutline{0xAA, 0x80, 0x50};
  static inline const QColor EdgePrecise{0x30, 0xC0, 0xFF};
  static inline const QColor EdgeSnap{0x90, 0x90, 0x90};
  static inline const QColor Wave{0xD2, 0xC8, 0x96};
  static inline const QColor BoxFill{0x8A, 0x6A, 0x4A};
  static inline const QColor BoxFrame{0xF0, 0xF0, 0xF0};
  static inline const QColor FadeFill{0x50, 0x50, 0x50};
  static inline const QColor FadeLine{0xE0, 0xE0, 0xE0};  // fade outline and fade handles
  static inline const QColor Level{0xE0, 0xE0, 0x60};
  static inline const QColor LevelHandle{0xFF, 0xC0, 0x30};
  static inline const QColor LevelHandleLine{0xF0, 0xF0, 0xF0};
  static inline const QColor Overlap{0xFF, 0xC0, 0x30};  // overlap crosses, busy span
  static inline const QColor ClipText{0xF0, 0xF0, 0xF0};
  static inline const QColor Cursor{0xFF, 0x40, 0x40};
  // The render-plan strip: copied, copied with a moved start (or by time), encoded, insert.
  static inline const QColor PlanCopy{0x3C, 0x9A, 0x50};
  static inline const QColor PlanCopyShifted{0xD0, 0xB0, 0x30};
  static inline const QColor PlanEncode{0xC8, 0x5A, 0x1E};
  static inline const QColor PlanInsert{0x60, 0x78, 0xA0};
  static inline const QColor Offline{0xD0, 0x40, 0x40};   // hatching of a clip whose file is gone
  static inline const QColor Keyframe{0xF0, 0xE0, 0xB0};  // keyframe ticks
};

// Font pixel sizes.
inline constexpr int kFontRuler = 11;
inline constexpr int kFontTrackName = 12;
inline constexpr int kFontClipCount = 10;
inline constexpr int kFontButton = 12;
inline constexpr int kFontClip = 11;
inline constexpr int kFontLevel = 10;
