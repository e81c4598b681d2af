#include "qt_arguments.h"

// Qt reads the last -platform it is given, so the choice goes after the
// user's own options; Qt takes its options out of the copy, and the copy
// lives as long as the application.
QtArguments::QtArguments(int argc, char **argv, const std::optional<QByteArray> &platform)
    : m_platform(platform.value_or(QByteArray())), m_values(argv, argv + argc)
{
    if (platform) {
        m_values.push_back(m_platformOption.data());
        m_values.push_back(m_platform.data());
    }
    m_count = static_cast<int>(m_values.size());
    m_values.push_back(nullptr);
}
