#pragma once

#include <QString>

#include <string>

namespace velcrest {

// The core's UTF-8 text as Qt holds it, and back.
inline QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

inline std::string Utf8(const QString& text) {
    return text.toStdString();
}

} // namespace velcrest
