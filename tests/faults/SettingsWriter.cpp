// Writes the window settings the way the program does, for the atomic-write test:
//   settings_writer once <value>   stores <value> under Settings/FormLeft and ends;
//   settings_writer loop <a> <b>   stores <a>, <b>, <a>, ... until it is killed.
// Exit code 1 when a write fails.
#include "platform/SettingsStore.h"

#include <QString>

#include <cstring>

int main(int argc, char **argv)
{
    const QString application = QStringLiteral("Quillsong");
    auto save = [&](const char *value) {
        return SaveSetting(application, QStringLiteral("Settings"), QStringLiteral("FormLeft"),
                           QString::fromUtf8(value));
    };
    if (argc == 3 && std::strcmp(argv[1], "once") == 0)
        return save(argv[2]) ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "loop") == 0) {
        for (unsigned i = 0;; ++i)
            if (!save(argv[2 + i % 2]))
                return 1;
    }
    return 2;
}
