// PTPVendorRecords: the shape every vendor family's records share. A family writes its code
// tables and states its record set once (ptp/<vendor>/PTP<Vendor>Records.h); the record classes
// here name codes with those tables, and a camera of the family makes them (PTPVendorCamera).
#pragma once

#include "ptp/PTPDeviceInfo.h"
#include "ptp/PTPEvent.h"
#include "ptp/PTPProperty.h"
#include "ptp/PTPRequest.h"
#include "ptp/PTPResponse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orbiscribe {

/// The four kinds of code a family may name; a family's tables are kept in this order.
enum class PTPCodeTable { operations, responses, events, properties };

// A family's code names come from a tag type of the family's own with one lookup:
//
//     static std::optional<std::string_view> find(PTPCodeTable table, std::uint16_t code);
//
// which gives nothing for a code the family does not name, so that the standard table (and its
// hexadecimal fallback) names it.

/// A request that names operation codes with the family's table first, then the standard one.
template <class Names> class PTPVendorRequest : public PTPRequest
{
public:
    using PTPRequest::PTPRequest;

    static std::string operationCodeName(std::uint16_t code)
    {
        const auto name = Names::find(PTPCodeTable::operations, code);
        return name ? std::string(*name) : PTPRequest::operationCodeName(code);
    }
    std::string operationCodeName() const override { return operationCodeName(operationCode); }
};

/// A response that names response codes with the family's table first, then the standard one.
template <class Names> class PTPVendorResponse : public PTPResponse
{
public:
    using PTPResponse::PTPResponse;

    static std::string responseCodeName(std::uint16_t code)
    {
        const auto name = Names::find(PTPCodeTable::responses, code);
        return name ? std::string(*name) : PTPResponse::responseCodeName(code);
    }
    std::string responseCodeName() const override { return responseCodeName(responseCode); }
};

/// An event that names event codes with the family's table first, then the standard one.
template <class Names> class PTPVendorEvent : public PTPEvent
{
public:
    using PTPEvent::PTPEvent;

    static std::string eventCodeName(std::uint16_t code)
    {
        const auto name = Names::find(PTPCodeTable::events, code);
        return name ? std::string(*name) : PTPEvent::eventCodeName(code);
    }
    std::string eventCodeName() const override { return eventCodeName(eventCode); }
};

/// A property that names property codes with the family's table first, then the standard one.
template <class Names> class PTPVendorProperty : public PTPProperty
{
public:
    using PTPProperty::PTPProperty;

    static std::string propertyCodeName(std::uint16_t code)
    {
        const auto name = Names::find(PTPCodeTable::properties, code);
        return name ? std::string(*name) : PTPProperty::propertyCodeName(code);
    }
    std::string propertyCodeName() const override { return propertyCodeName(propertyCode); }
};

/// A device info with the family's listing of what it supports.
template <class Names> class PTPVendorDeviceInfo : public PTPDeviceInfo
{
public:
    /// The summary line, then one line per supported operation, event and property (a stored
    /// description where there is one), named with the family's tables and without headings.
    virtual std::string debug() const
    {
        return summary(/*descriptionWidth=*/0) + "\n" +
               codeLines(operationsSupported, &PTPVendorRequest<Names>::operationCodeName) +
               codeLines(eventsSupported, &PTPVendorEvent<Names>::eventCodeName) +
               propertyLines(&PTPVendorProperty<Names>::propertyCodeName);
    }
};

/// A family's five record classes, named once: the camera of the family creates every record
/// it sends, parses or stores as one of these.
template <class RequestType, class ResponseType, class EventType, class PropertyType,
          class DeviceInfoType>
struct PTPRecordSet
{
    using Request = RequestType;
    using Response = ResponseType;
    using Event = EventType;
    using Property = PropertyType;
    using DeviceInfo = DeviceInfoType;

    static_assert(std::is_base_of_v<PTPRequest, Request>);
    static_assert(std::is_base_of_v<PTPResponse, Response>);
    static_assert(std::is_base_of_v<PTPEvent, Event>);
    static_assert(std::is_base_of_v<PTPProperty, Property>);
    static_assert(std::is_base_of_v<PTPDeviceInfo, DeviceInfo>);
};

} // namespace orbiscribe
