#pragma once

#include "base/Failure.h"

#include <QString>

namespace tirn {

// What the models page says of a model that could not be fetched or loaded: the cause in our
// own words. A download that failed for want of a connection says so, and one whose connection
// broke off or whose server did not answer says that, rather than the transport's sentence
// about host names or sockets; the other causes (the hub's answer, a file that does not match,
// a full disk, a model that will not load) are our own texts already.
namespace model_download_failure {
QString text(const Failure& failure);
} // namespace model_download_failure

} // namespace tirn
