#include "app/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qt6keychain/keychain.h>

#include <set>
#include <utility>

#include "transfer/LocalFiles.h"

namespace linkhaul::app {
namespace {

// The jobs the keyring has yet to answer. Kept where the process can always
// reach them: one still out when the program ends is not lost memory.
std::set<QKeychain::Job*>& pendingJobs() {
    static std::set<QKeychain::Job*> jobs;
    return jobs;
}

// A secret longer than this is no aria2 token, and a file longer than this
// is not ours.
constexpr qint64 MAX_SECRET_BYTES = 4096;

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (written < 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

bool writeSecretFile(const QString& path, const QString& secret) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    bool written = false;
    {
        // Made with its final mode: at no moment can anyone else read it.
        const transfer::UniqueFd fd(::open(
            temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        written = fd.get() >= 0 && ::fchmod(fd.get(), 0600) == 0 &&
                  writeAll(fd.get(), secret.toUtf8()) && ::fsync(fd.get()) == 0;
    }
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

std::optional<QString> readSecretFile(const QString& path) {
    const transfer::UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || status.st_size > MAX_SECRET_BYTES) {
        return std::nullopt;
    }
    if ((status.st_mode & 077) != 0) {
        (void)::fchmod(fd.get(), 0600);
    }
    QByteArray bytes(static_cast<qsizetype>(status.st_size), '\0');
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
        if (n <= 0) {
            break;
        }
        got += n;
    }
    bytes.truncate(got);
    return QString::fromUtf8(bytes);
}

void removeSecretFile(const QString& path) {
    QFile::remove(path);
}

SecretStore::SecretStore(QString fallbackFile, QObject* parent)
    : QObject(parent), fallbackFile_(std::move(fallbackFile)) {}

// Jobs have no parent: the keyring's answer to a job that is gone (its
// libsecret call is never cancelled) would land in freed memory. Each
// deletes itself once answered; a store that goes first just stops
// hearing of it.
template <typename Job>
Job* SecretStore::job() const {
    auto* made = new Job(QString::fromLatin1(SERVICE));
    made->setKey(QString::fromLatin1(KEY));
    made->setAutoDelete(true);
    pendingJobs().insert(made);
    QObject::connect(made, &QObject::destroyed, [made] { pendingJobs().erase(made); });
    return made;
}

void SecretStore::read(std::function<void(const QString&, Place)> done) {
    auto* reading = job<QKeychain::ReadPasswordJob>();
    connect(reading, &QKeychain::Job::finished, this,
            [this, done = std::move(done)](QKeychain::Job* finished) {
                const auto* reading = static_cast<QKeychain::ReadPasswordJob*>(finished);
                if (reading->error() == QKeychain::NoError) {
                    done(reading->textData(), Place::Keyring);
                } else if (const std::optional<QString> kept = readSecretFile(fallbackFile_)) {
                    done(*kept, Place::File);
                } else {
                    done(QString(), Place::None);
                }
            });
    reading->start();
}

void SecretStore::write(const QString& secret, std::function<void(Place)> done) {
    if (secret.isEmpty()) {
        removeSecretFile(fallbackFile_);
        auto* forgetting = job<QKeychain::DeletePasswordJob>();
        connect(forgetting, &QKeychain::Job::finished, this,
                [done = std::move(done)](QKeychain::Job*) { done(Place::None); });
        forgetting->start();
        return;
    }
    auto* writing = job<QKeychain::WritePasswordJob>();
    writing->setTextData(secret);
    connect(writing, &QKeychain::Job::finished, this,
            [this, secret, done = std::move(done)](QKeychain::Job* finished) {
                if (finished->error() == QKeychain::NoError) {
                    // Only one place holds it.
                    removeSecretFile(fallbackFile_);
                    done(Place::Keyring);
                } else if (writeSecretFile(fallbackFile_, secret)) {
                    done(Place::File);
                } else {
                    done(Place::None);
                }
            });
    writing->start();
}

}  // namespace linkhaul::app
