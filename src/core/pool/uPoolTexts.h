// The texts the pool's dialogs show, made without a widget so they can be tested: the crop
// dialog's names of the fit modes, the mismatch dialog's head, consequences and tail, and
// the project information's master line and table rows. Numbers use the given decimal
// separator (the user's number format).
#pragma once

#include <array>
#include <string>

#include "media/uMediaProbe.h"
#include "model/uProject.h"

// "Заполнить кадр (лишнее обрезается)", "Растянуть (пропорции исказятся)",
// "Вписать целиком (по краям поля)".
std::string FitModeText(TFitMode fit);

// ---- The mismatch dialog ----
std::string MismatchHead(const std::string& file_path);
std::string MismatchConsequence(const TMismatch& row);
std::string MismatchTail(bool blocking);
std::string MismatchAddCaption(bool blocking);

// ---- The project information dialog ----
std::string MasterInfoText(const TMediaInfo& master, char decimal_separator = '.');
// "Файл", "Вид", "Видео", "Звук", "Длительность", "Вписывание", "При сборке".
using TProjectInfoRow = std::array<std::string, 7>;
TProjectInfoRow ProjectInfoRow(const TMediaInfo& master, const TMediaItem& item,
                               char decimal_separator = '.');
