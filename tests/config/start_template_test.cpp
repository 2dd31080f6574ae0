// The config.ini template that the launcher seeds into a new user folder: it holds exactly the
// values the program starts with when it finds no config.ini, so the first start through the
// launcher looks like a start without a file, and from then on the settings persist. The plot
// windows' places are left out: they follow the main window on the user's screen.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/ini_file.h"
#include "app/main_form.h"
#include "forms/ms_form.h"

namespace {

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "SECTION/key=value" of every key line in file order, without the plot windows' places.
QStringList settings_in(const QByteArray& text) {
    QStringList settings;
    QString section;
    for (const QByteArray& raw : QByteArray(text).replace("\r\n", "\n").split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            section = line.mid(1, line.indexOf(u']') - 1);
        else if (line.contains(u'=') && !line.startsWith(u';') && section != "WINDOWS")
            settings << section + u'/' + line;
    }
    return settings;
}

} // namespace

class StartTemplateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TMForm> form;
    const QByteArray template_text = read_file(VANTOR_CONFIG_TEMPLATE);

    QString config_path() const { return dir->filePath("config.ini"); }

    // A run as the program makes it (the step-response window exists), in a fresh folder
    // that holds the template as config.ini or nothing.
    void start(bool with_template) {
        dir = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(dir->path());
        if (with_template) QVERIFY(QFile::copy(VANTOR_CONFIG_TEMPLATE, config_path()));
        form = std::make_unique<TMForm>();
        new TMSForm(form.get());
        form->show();
    }

  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(!settings_in(template_text).isEmpty(), VANTOR_CONFIG_TEMPLATE);
    }

    void cleanup() {
        form.reset();
        QDir::setCurrent(QDir::tempPath());
        dir.reset();
    }

    // What a run without a file would write holds the template's keys, in its order, with its
    // values, and no other key.
    void theTemplateHoldsTheStartValuesOfARunWithoutAFile() {
        start(false);
        IniFile* ini = ini_from_text("", dir->filePath("start.ini").toStdString());
        form->SaveConfig(ini);
        ini_free(ini);
        QCOMPARE(settings_in(read_file(dir->filePath("start.ini"))), settings_in(template_text));
    }

    // A first start on the seeded file ends with the same settings in it.
    void aRunOnTheTemplateWritesTheSameSettingsBack() {
        start(true);
        form->close();
        QCOMPARE(settings_in(read_file(config_path())), settings_in(template_text));
    }
};

QTEST_MAIN(StartTemplateTest)
#include "start_template_test.moc"
