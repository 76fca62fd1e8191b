/*
 * Turns a StudioModel's state into the texts, symbols and flags that QML binds to. Nothing derived
 * is stored: each getter asks the model afresh and hands the value to the plain functions in
 * header_rules, or passes it through. setModel ties the model's stateChanged to changed, the
 * signal that makes QML read the bound properties again. The getters accept a missing model and
 * then give an empty text, a false flag or the overview's wording.
 */
#include "desktop/header_presenter.h"

#include "desktop/desktop_services.h"
#include "desktop/header_rules.h"

namespace lightwren {

HeaderPresenter::HeaderPresenter(QObject* parent) : QObject(parent) {}

// Setting the model already held does nothing and emits nothing; null is accepted and leaves the
// presenter without a model.
void HeaderPresenter::setModel(StudioModel* model) {
    if (model == model_) {
        return;
    }
    // The old link is cut before the pointer changes, otherwise the former model would go on
    // triggering changed. On the first call the connection is a default one and disconnecting it
    // has no effect.
    disconnect(stateConnection_);
    model_ = model;
    if (model_) {
        stateConnection_ = connect(model_, &StudioModel::stateChanged, this, &HeaderPresenter::changed);
    }
    Q_EMIT modelChanged();
    // The other properties notify through changed and not modelChanged, so both signals are needed
    // for bindings to pick up the new model's values.
    Q_EMIT changed();
}

QVariantList HeaderPresenter::pages() {
    const auto row = [](const char* page, const char* symbol) {
        return QVariantMap{{QStringLiteral("page"), QString::fromLatin1(page)},
                           {QStringLiteral("label"), header_rules::pageName(QString::fromLatin1(page))},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)}};
    };
    return {row("overview", "sun.horizon"), row("readings", "waveform.path"),
            row("preferences", "slider.horizontal.3")};
}

// Without a model the empty page id falls through to the overview's name, whereas title() gives an
// empty text.
QString HeaderPresenter::pageName() const {
    return header_rules::pageName(model_ ? model_->page() : QString());
}

QString HeaderPresenter::pageContent() const {
    return header_rules::pageContent(model_ ? model_->page() : QString());
}

QString HeaderPresenter::title() const {
    return model_ ? header_rules::title(model_->page()) : QString();
}

QString HeaderPresenter::subtitle() const {
    return header_rules::subtitle(model_ ? model_->page() : QString());
}

QString HeaderPresenter::statusText() const {
    return model_ ? model_->status() : QString();
}

QString HeaderPresenter::statusSymbol() const {
    return model_ ? model_->statusSymbol() : QString();
}

bool HeaderPresenter::statusAlert() const {
    // A skipped reading is said in the pill itself, in the warning colour.
    const bool readingSkipped =
        model_ && model_->running() && !model_->capturing() && model_->readingTrouble();
    return (bannerShown() && !bannerNotice()) || readingSkipped;
}

// bannerText() and bannerNotice() test this before they dereference the optional message.
bool HeaderPresenter::bannerShown() const {
    return model_ && model_->message().has_value();
}

QString HeaderPresenter::bannerText() const {
    return bannerShown() ? messageText(*model_->message()) : QString();
}

bool HeaderPresenter::bannerNotice() const {
    return bannerShown() && isNotice(*model_->message());
}

bool HeaderPresenter::bannerButtonShown() const {
    // Only a desktop with camera privacy settings gets a button; the banner's text says what to do.
    return model_ && header_rules::bannerButtonShown(model_->cameraPermission()) &&
           cameraPrivacySettingsAvailable();
}

bool HeaderPresenter::exportEnabled() const {
    return model_ && !model_->readings().empty();
}

bool HeaderPresenter::sessionToggleEnabled() const {
    return model_ &&
           header_rules::sessionToggleEnabled(model_->running(), model_->stopping(), model_->canStart());
}

QString HeaderPresenter::sessionActionLabel() const {
    return model_ ? model_->sessionActionLabel() : QString();
}

QString HeaderPresenter::sessionToggleSymbol() const {
    return header_rules::sessionToggleSymbol(model_ && model_->running());
}

bool HeaderPresenter::refreshCamerasEnabled() const {
    return model_ && !model_->running();
}

QString HeaderPresenter::brightnessLine() const {
    if (!model_) {
        return {};
    }
    // Both a missing reading and a luma that is not finite come back from the rule as nothing,
    // which becomes the empty text here.
    const auto latest = model_->latest();
    return header_rules::brightnessLine(latest ? std::optional<double>(latest->luma) : std::nullopt)
        .value_or(QString());
}

void HeaderPresenter::toggleSession() {
    if (!model_) {
        return;
    }
    // The choice follows running() alone, the same value that picks the symbol in
    // sessionToggleSymbol().
    if (model_->running()) {
        model_->requestStop();
    } else {
        model_->start();
    }
}

} // namespace lightwren
