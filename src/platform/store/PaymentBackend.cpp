// Descriptions for diagnostics, and the backend that sells nothing.
#include "platform/store/PaymentBackend.h"

#include <algorithm>

namespace orbiscribe {

namespace {

// Works on any range of strings, a vector or a set; the separator is ", ", and an empty range
// gives "".
std::string joined(const auto &identifiers)
{
    std::string text;
    for (const std::string &identifier : identifiers)
        text += (text.empty() ? "" : ", ") + identifier;
    return text;
}

class EmptyProductsRequest final : public ProductsRequest
{
public:
    explicit EmptyProductsRequest(std::set<std::string> identifiers)
        : identifiers_(std::move(identifiers))
    {}

    const std::set<std::string> &productIdentifiers() const override { return identifiers_; }
    // Answers synchronously, before start() returns, listing every asked identifier as invalid in
    // the set's sorted order.
    void start(ResponseHandler onResponse) override
    {
        ProductsResponse response;
        response.invalidProductIdentifiers.assign(identifiers_.begin(), identifiers_.end());
        onResponse(*this, response);
    }

private:
    std::set<std::string> identifiers_;
};

} // namespace

// For example, "<products: [], invalid: [a, b]>".
std::string ProductsResponse::description() const
{
    std::vector<std::string> identifiers;
    for (const Product &product : products)
        identifiers.push_back(product.productIdentifier);
    return "<products: [" + joined(identifiers) + "], invalid: [" +
           joined(invalidProductIdentifiers) + "]>";
}

std::string ProductsRequest::description() const
{
    return "<products request for [" + joined(productIdentifiers()) + "]>";
}

std::shared_ptr<ProductsRequest>
NoPaymentBackend::makeProductsRequest(std::set<std::string> productIdentifiers)
{
    return std::make_shared<EmptyProductsRequest>(std::move(productIdentifiers));
}

void NoPaymentBackend::addPayment(const Product &product)
{
    // A single failed transaction with identifier "none" for the product asked for.
    const std::vector<PaymentTransaction> failed = {
        {"none", PaymentTransactionState::failed, product.productIdentifier}};
    // Iterates over a copy, so an observer that removes itself, or adds another, during its
    // callback does not disturb the loop.
    const auto observers = observers_;
    for (PaymentTransactionObserver *observer : observers)
        observer->paymentQueueUpdatedTransactions(*this, failed);
}

void NoPaymentBackend::addTransactionObserver(PaymentTransactionObserver &observer)
{
    // A second add of the same observer is ignored, so each observer is told once per update.
    if (std::ranges::find(observers_, &observer) == observers_.end())
        observers_.push_back(&observer);
}

void NoPaymentBackend::removeTransactionObserver(PaymentTransactionObserver &observer)
{
    // Removing an observer that was never added does nothing.
    std::erase(observers_, &observer);
}

} // namespace orbiscribe
