#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// Qt's arguments: a copy of the program's, with -platform where chosen.
class QtArguments {
public:
    QtArguments(int argc, char **argv, const std::optional<QByteArray> &platform);
    int &count() { return m_count; }
    char **values() { return m_values.data(); }

private:
    QByteArray m_platformOption = "-platform";
    QByteArray m_platform;
    std::vector<char *> m_values;
    int m_count = 0;
};
