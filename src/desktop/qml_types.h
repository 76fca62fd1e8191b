#pragma once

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

} // namespace lightwren
