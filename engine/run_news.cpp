/*
 * Turns one device report into a panel sentence by switching on its kind, formatting into a local
 * buffer and returning a copy.
 */
#include "engine/run_news.h"

#include <cstdio>

std::string device_news_words(const Io_news& news) {
    // Names are cut at 32 bytes, so even with an 11-character int the longest sentence stays below
    // 128.
    char text[128];
    switch (news.kind) {
    case IO_NEWS_WAITING:
        std::snprintf(text, sizeof text, " Waiting for %.32s ...", news.name);
        return text;
    case IO_NEWS_LATE:
        std::snprintf(text, sizeof text, " %.32s is late: %d ms", news.name, int(news.figure));
        return text;
    case IO_NEWS_BEHIND:
        std::snprintf(text, sizeof text, " The computer is too busy: %d ms behind",
                      int(news.figure));
        return text;
    case IO_NEWS_RATE:
        std::snprintf(text, sizeof text, " %.32s delivers %d %% of its periods", news.name,
                      int(news.figure));
        return text;
    default:
        return {};
    }
}
