#include "app/device_news.h"

QString device_news_text(const Io_news& news) {
    const QString device = QString::fromLocal8Bit(news.name);
    switch (news.kind) {
    case IO_NEWS_WAITING:
        return QStringLiteral(" Waiting for %1 ...").arg(device);
    case IO_NEWS_LATE:
        return QStringLiteral(" %1 is late: %2 ms").arg(device).arg(news.figure);
    case IO_NEWS_BEHIND:
        return QStringLiteral(" The computer is too busy: %1 ms behind").arg(news.figure);
    case IO_NEWS_RATE:
        return QStringLiteral(" %1 delivers %2 % of its periods").arg(device).arg(news.figure);
    default:
        return {};
    }
}
