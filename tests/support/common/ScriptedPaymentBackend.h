// A payment backend the test drives: it answers product requests and reports transactions when
// told, and remembers what it was asked to do.
#pragma once

#include "platform/store/PaymentBackend.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orbiscribe::test {

// A products request that stores its response handler on start and calls it only when the test
// calls answer.
class ScriptedProductsRequest final : public ProductsRequest
{
public:
    explicit ScriptedProductsRequest(std::set<std::string> identifiers)
        : identifiers_(std::move(identifiers))
    {}

    const std::set<std::string> &productIdentifiers() const override { return identifiers_; }
    void start(ResponseHandler onResponse) override
    {
        // starts counts calls to start. answer must come after start, since it calls the handler
        // that start stored.
        ++starts;
        onResponse_ = std::move(onResponse);
    }
    // The request passes itself along, so the receiver can tell which request the response belongs
    // to.
    void answer(const ProductsResponse &response) { onResponse_(*this, response); }

    int starts = 0;

private:
    std::set<std::string> identifiers_;
    ResponseHandler onResponse_;
};

class ScriptedPaymentBackend final : public PaymentBackend
{
public:
    bool canMakePayments() override { return paymentsAllowed; }
    // Every request made is kept in order, so requests.at(0) is the first one started.
    std::shared_ptr<ProductsRequest> makeProductsRequest(std::set<std::string> identifiers) override
    {
        auto request = std::make_shared<ScriptedProductsRequest>(std::move(identifiers));
        requests.push_back(request);
        return request;
    }
    void addPayment(const Product &product) override { payments.push_back(product); }
    void finishTransaction(const PaymentTransaction &transaction) override
    {
        // Only the transaction identifier is kept, so tests compare finished against lists of
        // identifiers.
        finished.push_back(transaction.transactionIdentifier);
    }
    void addTransactionObserver(PaymentTransactionObserver &observer) override
    {
        observers.push_back(&observer);
    }
    void removeTransactionObserver(PaymentTransactionObserver &observer) override
    {
        // std::erase removes every entry for this observer, including one that was added twice.
        std::erase(observers, &observer);
    }

    void report(const std::vector<PaymentTransaction> &transactions)
    {
        // Delivers the whole batch synchronously to each observer in registration order; an
        // observer added twice receives it twice.
        for (PaymentTransactionObserver *observer : observers)
            observer->paymentQueueUpdatedTransactions(*this, transactions);
    }

    bool paymentsAllowed = true;
    std::vector<std::shared_ptr<ScriptedProductsRequest>> requests;
    std::vector<Product> payments;
    std::vector<std::string> finished;
    std::vector<PaymentTransactionObserver *> observers;
};

// Builds a product from its identifier, title, price text and locale. The price must be text that
// Decimal::parse accepts.
inline Product tipProduct(std::string identifier, std::string title, const char *price,
                          std::string locale = "en_US")
{
    return Product{std::move(identifier), std::move(title), *Decimal::parse(price),
                   Locale{std::move(locale)}};
}

} // namespace orbiscribe::test
