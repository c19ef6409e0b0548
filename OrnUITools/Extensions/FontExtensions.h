#pragma once

#include <QFont>
#include <optional>

#include "OrnUITools/UIKey.h"

// Fonts from the style list.

// The entry's font at its size; none when the family is not installed (no fallback).
std::optional<QFont> fontFromUIKey(const UIKey& key);

// The entry's font through the shared catalogue; the default-constructed font when the family is missing,
// "Helvetica" at 12 (and so the default font on most Linux systems) for a missing key.
QFont getFont(const UIKey& key);
