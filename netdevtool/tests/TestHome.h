// TestHome.h - a private HOME (and other environment) for one test.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace netdevtool::test {

// Sets an environment variable (or unsets it for a null value) and puts
// the old state back at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name)
    {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had = false;
    QByteArray m_old;
};

// A fresh HOME with the paths of the tool's two files.
class TestHome {
public:
    TestHome() : m_env("HOME", QFile::encodeName(m_dir.path())) {}

    QString path() const { return m_dir.path(); }
    QString folder() const { return m_dir.path() + QStringLiteral("/Documents/Pelo"); }
    QString listFile() const { return folder() + QStringLiteral("/merrow_rzqt01_net.json"); }
    QString peloFile() const { return folder() + QStringLiteral("/Pelo.json"); }

private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace netdevtool::test
