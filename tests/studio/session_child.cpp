// Stands in for the application in the crash tests: the real model runs one session on the real
// services until it is killed. The room darkens after the first reading, so the monitors move.
// Arguments: the synthetic camera's scene file, the lightwren executable.

#include "probe/worker_launcher.h"
#include "studio/studio_model.h"

#include <QCoreApplication>
#include <QSettings>
#include <fstream>
#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: studio_session_child SCENE-FILE LIGHTWREN\n";
        return 2;
    }
    const std::string scene = argv[1];
    const std::string lightwren = argv[2];
    lightwren::StudioServices services = lightwren::systemServices();
    services.runWorker = [lightwren](const std::vector<std::string>& arguments, double limit) {
        return lightwren::runWorkerExecutable(lightwren, arguments, limit);
    };
    auto preferences =
        std::make_shared<QSettings>(QString::fromStdString(scene + ".ini"), QSettings::IniFormat);
    lightwren::StudioModel model(std::move(services), preferences, preferences);
    model.setInterval(1);
    model.setSessionMinutes(5);
    QObject::connect(&model, &lightwren::StudioModel::readingsChanged, [&] {
        if (model.readings().size() == 1) {
            std::ofstream(scene, std::ios::trunc) << "0.1\n";
        }
    });
    model.start();
    if (!model.running()) {
        std::cerr << "studio_session_child: the session did not start\n";
        return 1;
    }
    return application.exec();
}
