/*
 * Converts the words chosen by device_news_words from the local 8-bit encoding to a QString.
 */
#include "app/device_news.h"

#include "engine/run_news.h"

QString device_news_text(const Io_news& news) {
    return QString::fromLocal8Bit(device_news_words(news).c_str());
}
