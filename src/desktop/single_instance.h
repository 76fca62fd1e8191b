#pragma once

#include <QObject>
#include <QString>

namespace lightwren {

// One application per session: the first start owns a name on the session bus; a later start asks
// the owner to bring its window forward and then leaves. Without a session bus every start runs.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.tamsel.lightwren.Application")

public:
    enum class Role { First, Later, Alone };

    static constexpr const char* serviceName = "local.tamsel.lightwren";
    static constexpr const char* objectPath = "/local/tamsel/lightwren";
    static constexpr const char* interfaceName = "local.tamsel.lightwren.Application";

    explicit SingleInstance(QObject* parent = nullptr);
    // Claims the name, or when another process holds it, asks that one to show itself (unless
    // `activate` is false: a start at login finds the application already there and leaves it be).
    Role claim(bool activate = true);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();

Q_SIGNALS:
    void activationRequested();
};

} // namespace lightwren
