#pragma once
#include <string>
#include <typeinfo>

namespace launchercore {

// The readable, namespace-qualified name of a type ("launchercore::AppPaths").
std::string DemangledName(const std::type_info& type);

template <class T>
std::string TypeName() {
    return DemangledName(typeid(T));
}

}  // namespace launchercore
