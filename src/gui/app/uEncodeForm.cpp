/*
 * Builds the dialog that turns a frame-size row, a typed bit rate and a codec choice into a
 * TEncodeProfile. RunEncodeDialog keeps the dialog on the stack, centres it, takes the result from
 * the modal loop or from an installed hook, and reads Answer only after acceptance. Choosing a
 * size fills in the bit rate; changing the codec only refreshes the encoder label. A bad bit rate
 * never blocks OK, since Answer falls back to the preset's own.
 */
#include "app/uEncodeForm.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

namespace {

// A function-local static is built on first use, so the hook may be set from any other static's
// initialiser. An empty function means the modal run.
std::function<int(TEncodeDialog&)>& Hook() {
  static std::function<int(TEncodeDialog&)> hook;
  return hook;
}

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top, int width) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(left, top, width, 20);
  return label;
}

// A whole decimal number with blanks around it; false for anything else.
bool ReadBitrate(const QString& text, int& value) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  // Checked digit by digit because toLongLong alone would accept a sign: "+800" and "-5" fail
  // here.
  for (QChar c : trimmed)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  bool ok = false;
  const qlonglong number = trimmed.toLongLong(&ok);
  // Twenty digits overflow qlonglong and clear ok; the upper limit keeps the cast to int exact.
  // value is written only on success.
  if (!ok || number > 1000000000LL) return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

TEncodeDialog::TEncodeDialog(QWidget* owner, const std::string& initial_codec) : QDialog(owner) {
  setObjectName(QStringLiteral("EncodeDialog"));
  setWindowTitle(QStringLiteral("Сборка с перекодированием"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(460, 220);
  AddLabel(this, QStringLiteral("Размер кадра"), 16, 16, 120);
  cbSize = new QComboBox(this);
  cbSize->setObjectName(QStringLiteral("cbSize"));
  cbSize->setGeometry(160, 12, 280, 26);
  // Rows are added in table order, so a row number is also the index into kEncodePresets, as the
  // activated handler and Answer assume.
  for (const TPreset& preset : kEncodePresets) cbSize->addItem(QString::fromUtf8(preset.Caption));
  cbSize->setCurrentIndex(kDefaultPreset);
  AddLabel(this, QStringLiteral("Поток, кбит/с"), 16, 56, 140);
  edBitrate = new QLineEdit(QString::number(kEncodePresets[kDefaultPreset].BitrateKbps), this);
  edBitrate->setObjectName(QStringLiteral("edBitrate"));
  edBitrate->setGeometry(160, 52, 120, 26);
  AddLabel(this, QStringLiteral("Кодек"), 16, 96, 140);
  cbCodec = new QComboBox(this);
  cbCodec->setObjectName(QStringLiteral("cbCodec"));
  cbCodec->setGeometry(160, 92, 280, 26);
  cbCodec->addItem(QStringLiteral("HEVC (H.265) — меньше файл"));
  cbCodec->addItem(QStringLiteral("H.264 — совместимее"));
  // Whatever is not h264, an empty string included, selects HEVC. UpdateEncoderLabel and Answer
  // read row 1 as h264, so the two items must keep their order.
  cbCodec->setCurrentIndex(LowerAscii(initial_codec) == "h264" ? 1 : 0);
  lblEncoder = new QLabel(this);
  lblEncoder->setObjectName(QStringLiteral("lblEncoder"));
  lblEncoder->setGeometry(16, 132, 424, 36);
  lblEncoder->setWordWrap(true);
  lblEncoder->setProperty("rukoOwnColor", true);
  btnOk = new TThemedButton(this, QStringLiteral("Собрать"));
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setGeometry(240, 180, 100, 28);
  btnOk->setDefault(true);
  btnCancel = new TThemedButton(this, QStringLiteral("Отмена"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(348, 180, 100, 28);
  btnCancel->SetCancel(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Choosing a frame size overwrites a typed bit rate with that row's.
  connect(cbSize, QOverload<int>::of(&QComboBox::activated), this, [this](int row) {
    // activated fires only for a user's choice, so setCurrentIndex from code leaves a typed bit
    // rate alone.
    if (row >= 0 && row < static_cast<int>(std::size(kEncodePresets)))
      edBitrate->setText(QString::number(kEncodePresets[row].BitrateKbps));
  });
  // Connected after the initial selection, so the constructor fills the label itself with the call
  // at its end.
  connect(cbCodec, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { UpdateEncoderLabel(); });
  ApplyTheme(this);
  UpdateEncoderLabel();
}

void TEncodeDialog::UpdateEncoderLabel() {
  const std::string codec = cbCodec->currentIndex() == 1 ? "h264" : "hevc";
  const std::string encoder = PickEncoder(codec);
  const bool hardware = encoder.find("nvenc") != std::string::npos;
  lblEncoder->setText(QStringLiteral("Кодировщик: ") + QString::fromStdString(encoder) +
                      (hardware ? QStringLiteral(" — на видеокарте.")
                                : QStringLiteral(" — аппаратного не нашлось, сборка будет "
                                                 "очень долгой.")));
  QPalette palette = lblEncoder->palette();
  palette.setColor(QPalette::WindowText,
                   hardware ? QColor(0x90, 0x90, 0x90) : QColor(0xC8, 0x5A, 0x1E));
  lblEncoder->setPalette(palette);
}

TEncodeProfile TEncodeDialog::Answer() const {
  int row = cbSize->currentIndex();
  // A combo box with no selection reports -1, which becomes the default row.
  if (row < 0 || row >= static_cast<int>(std::size(kEncodePresets))) row = kDefaultPreset;
  const TPreset& preset = kEncodePresets[row];
  int bitrate = 0;
  // With the 1080p row, "12000" is kept, while "50", "12 000" and "500000" all give 16000. The
  // range is tested only once the text has been read as a number.
  if (!ReadBitrate(edBitrate->text(), bitrate) || bitrate < 100 || bitrate > 400000)
    bitrate = preset.BitrateKbps;
  return TEncodeProfile{true, preset.Width, preset.Height, bitrate,
                        cbCodec->currentIndex() == 1 ? "h264" : "hevc"};
}

bool RunEncodeDialog(QWidget* owner, TEncodeProfile& profile, const std::string& initial_codec) {
  TEncodeDialog dialog(owner, initial_codec);
  // rect() is relative to the dialog, so the difference is its top left corner: 460x220 on a free
  // 1920x1080 area gives 959-229, 539-109, that is 730, 430.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  // The hook is tested first because calling an empty std::function throws.
  const int result = Hook() ? Hook()(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return false;
  profile = dialog.Answer();
  return true;
}

// The hook is shared by the whole process and stays in force for later dialogs until it is
// replaced.
void SetEncodeDialogHook(std::function<int(TEncodeDialog& dialog)> hook) {
  Hook() = std::move(hook);
}
