#pragma once

#include <QLocale>
#include <cstdint>
#include <string>

// A byte count as kilobytes: divided by 1024, rounded to the nearest whole
// number with ties to the even one, grouped in threes and given two zero
// decimals with the locale's separators and ASCII digits, then "KB"
// ("524,288.00KB", "524.288,00KB").
std::string FormatKB(std::uint64_t bytes, const QLocale& locale = QLocale());
