#pragma once

#include <QObject>
#include <QString>

namespace lightwren {

// One application per session: the first start owns a name on the session bus; a later start asks
// the owner to bring its window forward and then leaves. A lock in $XDG_RUNTIME_DIR also keeps a
// start without a session bus (a TTY-started X, some window managers) from running beside another;
// with neither, the restore journal's owner is still the only one to drive monitors.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.tamsel.lightwren.Application")

public:
    enum class Role { First, Later, Alone };

    static constexpr const char* serviceName = "local.tamsel.lightwren";
    static constexpr const char* objectPath = "/local/tamsel/lightwren";
    static constexpr const char* interfaceName = "local.tamsel.lightwren.Application";

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // Claims the name and the lock, or when another process holds either, asks that one to show
    // itself where the bus allows (unless `activate` is false: a start at login finds the
    // application already there and leaves it be).
    Role claim(bool activate = true);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();
    // With the XDG_ACTIVATION_TOKEN the launcher gave the later start: a Wayland compositor raises
    // a window only for a token it handed out.
    Q_SCRIPTABLE void ActivateWithToken(const QString& token);

Q_SIGNALS:
    void activationRequested();

private:
    // False when another start holds the lock; true also when there is no runtime directory.
    bool lockRuntimeDirectory();

    int lock_ = -1;
};

} // namespace lightwren
