#pragma once
// The bridge's wire forms and type descriptions as the names view calls them: its records
// describe and write themselves to the page with these.
#include "core/typedesc.hpp"
#include "core/wire.hpp"

namespace pexa_scan::names {

namespace json = pexa_core::json;
using pexa_core::wire::describe_named;
using pexa_core::wire::EnumArm;
using pexa_core::wire::field;
using pexa_core::wire::FieldDesc;
using pexa_core::wire::NamedType;
using pexa_core::wire::StringEnumWire;
using pexa_core::wire::TypeCollection;
using pexa_core::wire::TypeRef;
using pexa_core::wire::VariantDesc;
using pexa_core::wire::Wire;

}  // namespace pexa_scan::names
