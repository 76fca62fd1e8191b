#pragma once

#include "studio/studio_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lightwren {

// What the window's frame shows around the pages: header, status pill, message banner, toolbar and
// the menus' titles and enabled states. Everything is recomputed from the model on each change.
class HeaderPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lightwren::StudioModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QVariantList pages READ pages CONSTANT)
    Q_PROPERTY(QString pageContent READ pageContent NOTIFY changed)
    Q_PROPERTY(QString pageName READ pageName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(bool statusAlert READ statusAlert NOTIFY changed)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(bool bannerButtonShown READ bannerButtonShown NOTIFY changed)
    Q_PROPERTY(bool bannerNotice READ bannerNotice NOTIFY changed)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
    Q_PROPERTY(bool sessionToggleEnabled READ sessionToggleEnabled NOTIFY changed)
    Q_PROPERTY(QString sessionActionLabel READ sessionActionLabel NOTIFY changed)
    Q_PROPERTY(QString sessionToggleSymbol READ sessionToggleSymbol NOTIFY changed)
    Q_PROPERTY(bool refreshCamerasEnabled READ refreshCamerasEnabled NOTIFY changed)
    Q_PROPERTY(QString brightnessLine READ brightnessLine NOTIFY changed)

public:
    explicit HeaderPresenter(QObject* parent = nullptr);

    StudioModel* model() const { return model_; }
    void setModel(StudioModel* model);

    // The sidebar's rows: {page, label, symbol}, in order.
    static QVariantList pages();
    QString pageContent() const;
    QString pageName() const;
    QString title() const;
    QString subtitle() const;
    QString statusText() const;
    QString statusSymbol() const;
    bool statusAlert() const;
    bool bannerShown() const;
    QString bannerText() const;
    bool bannerButtonShown() const;
    bool bannerNotice() const;
    bool exportEnabled() const;
    bool sessionToggleEnabled() const;
    QString sessionActionLabel() const;
    QString sessionToggleSymbol() const;
    bool refreshCamerasEnabled() const;
    // Empty while there is no reading.
    QString brightnessLine() const;

    // The session toggle's action: the stop request while running, otherwise a start.
    Q_INVOKABLE void toggleSession();

Q_SIGNALS:
    void modelChanged();
    void changed();

private:
    QPointer<StudioModel> model_;
    QMetaObject::Connection stateConnection_;
};

} // namespace lightwren
