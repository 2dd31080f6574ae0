/*
 * Puts a number into the first run of number characters of a pattern, and unifies the decimal
 * separators of a text.
 */
#include "app/number_format.h"

namespace {

bool is_number_char(QChar c) {
    return c == u'0' || c == u'#' || c == u'.';
}

// "-0.0" reads as a sign error to users: a value that rounds to zero shows without sign.
QString drop_sign_of_zero(const QString& text, const QLocale& locale) {
    if (!text.startsWith(locale.negativeSign())) return text;
    // With one decimal, -0.04 gives "-0.0" and loses its sign, while "-0.1" has a nonzero digit
    // and keeps it.
    for (QChar c : text)
        if (c.isDigit() && c != u'0') return text;
    return text.mid(locale.negativeSign().size());
}

} // namespace

// A pattern without number characters still shows the value, rounded to a whole number and
// appended at the end.
QString format_float(double value, const QString& pattern, const QLocale& locale) {
    qsizetype begin = 0;
    while (begin < pattern.size() && !is_number_char(pattern[begin]))
        ++begin;
    qsizetype end = begin;
    while (end < pattern.size() && is_number_char(pattern[end]))
        ++end;
    const QString number = pattern.mid(begin, end - begin);
    const qsizetype point = number.indexOf(u'.');
    // '#' adds no decimals: "0.0#" gives one, "0.00" two, "0" none.
    const int decimals = point < 0 ? 0 : int(number.mid(point + 1).count(u'0'));

    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString digits = drop_sign_of_zero(plain.toString(value, 'f', decimals), plain);
    return pattern.left(begin) + digits + pattern.mid(end);
}

QString with_decimal_separator(QString text, const QLocale& locale) {
    const QString separator = locale.decimalPoint();
    return text.replace(u'.', separator).replace(u',', separator);
}
