#pragma once

#include <cstdint>
#include <optional>

class QWidget;

// The "Enter IR Value" prompt. Nothing when it is cancelled or when the text
// is no integer, which the default error box has then told the user.
std::optional<std::int32_t> AskIrValue(QWidget *parent);
