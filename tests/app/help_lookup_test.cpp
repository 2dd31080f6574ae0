// The Help command's page: the start directory's page first, then the installed one beside
// the program, else none.
#include "app/help_lookup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char PAGE[] = "Vantor_regulator_eng.html";

// A start directory and an installed tree (prefix/bin, prefix/share/vantor/help) in one
// temporary folder; each page is made only when asked for.
class HelpLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("start"));
        ASSERT_TRUE(QDir(root.path()).mkpath("prefix/bin"));
    }
    QString start_page() const { return root.filePath(QString("start/help/") + PAGE); }
    QString installed_page() const {
        return root.filePath(QString("prefix/share/vantor/help/") + PAGE);
    }
    QString program_dir() const { return root.filePath("prefix/bin"); }
    void make(const QString& path) const {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir root;
};

TEST_F(HelpLookup, FirstExistingPageWins) {
    struct Case {
        bool start, installed;
        int expected; // 0 none, 1 the start directory's page, 2 the installed page
    };
    const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 1}};
    for (const Case& c : cases) {
        QDir(root.filePath("start/help")).removeRecursively();
        QDir(root.filePath("prefix/share")).removeRecursively();
        if (c.start) make(start_page());
        if (c.installed) make(installed_page());
        const QString expected[] = {QString(), start_page(), installed_page()};
        EXPECT_EQ(help_page_to_open(start_page(), program_dir()), expected[c.expected])
            << "start page " << c.start << ", installed page " << c.installed;
    }
}

TEST_F(HelpLookup, AFolderInThePagesPlaceIsNoPage) {
    ASSERT_TRUE(QDir().mkpath(start_page()));
    ASSERT_TRUE(QDir().mkpath(installed_page()));
    EXPECT_EQ(help_page_to_open(start_page(), program_dir()), QString());
}

TEST_F(HelpLookup, EmptyPathsFindNothingOrOnlyTheOtherPage) {
    make(installed_page());
    EXPECT_EQ(help_page_to_open(QString(), program_dir()), installed_page());
    EXPECT_EQ(help_page_to_open(start_page(), QString()), QString());
    EXPECT_EQ(help_page_to_open(QString(), QString()), QString());
}

} // namespace
