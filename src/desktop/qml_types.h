#pragma once

#include "desktop/renderer_choice.h"
#include "studio/studio_model.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace lightwren {

// The model is made in C++ and handed to the window; QML only names its type.
struct StudioModelForeign {
    Q_GADGET
    QML_FOREIGN(lightwren::StudioModel)
    QML_NAMED_ELEMENT(StudioModel)
    QML_UNCREATABLE("The application makes the one model.")
};

// How the window is drawn, for views that would spend frames on motion alone.
class Rendering : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool gpu READ gpu CONSTANT)

public:
    using QObject::QObject;
    bool gpu() const { return framesDrawnByGpu(); }
};

} // namespace lightwren
