// Receives the URLs the program hands to the desktop, instead of a browser or mail program:
// QDesktopServices::setUrlHandler(scheme, &catcher, "open"). List this header among a test's
// sources so that its meta-object is generated.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.append(url); }
};
