#pragma once

// Where the aria2 secret lives between runs: in the desktop's keyring (the
// Secret Service of GNOME's keyring or KeePassXC, or KDE's wallet) through
// QtKeychain, never in the settings file. Where no keyring answers (a
// session without D-Bus, a desktop without one), in a file beside the
// settings that only the user may read (mode 0600). Keyring jobs answer
// later, through the window's event loop, so nothing here ever waits.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace linkhaul::app {

class SecretStore : public QObject {
    Q_OBJECT

public:
    enum class Place { None, Keyring, File };

    // fallbackFile: where the secret goes when no keyring answers.
    explicit SecretStore(QString fallbackFile, QObject* parent = nullptr);

    // The keyring's names for the secret.
    static constexpr const char* SERVICE = "org.quarbit.Linkhaul";
    static constexpr const char* KEY = "aria2-secret";

    // Reads the secret, then calls done with it ("" when none is kept) and
    // where it was found.
    void read(std::function<void(const QString& secret, Place where)> done);
    // Keeps secret ("" forgets it, in both places), then calls done with
    // where it went: None when it could be kept nowhere (or was forgotten).
    void write(const QString& secret, std::function<void(Place where)> done);

    [[nodiscard]] const QString& fallbackFile() const { return fallbackFile_; }

private:
    template <typename Job>
    [[nodiscard]] Job* job() const;

    QString fallbackFile_;
};

// The fallback file, made only readable and writable by its owner and
// replaced as a whole (never a moment with another mode, or half a
// secret); false when it cannot be written.
[[nodiscard]] bool writeSecretFile(const QString& path, const QString& secret);
// Its secret; none when there is no such file (or it is no regular file of
// ours). A file that others may read is made private first.
[[nodiscard]] std::optional<QString> readSecretFile(const QString& path);
void removeSecretFile(const QString& path);

}  // namespace linkhaul::app
