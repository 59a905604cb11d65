// The in-app purchase service: product requests, payments and the transactions they lead to.
#pragma once

#include "platform/store/Decimal.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orbiscribe {

/// A price locale, by its identifier ("en_US", "de_DE", "ja_JP"); it fixes the currency of an
/// amount when the amount is shown.
struct Locale
{
    std::string identifier;

    friend bool operator==(const Locale &, const Locale &) = default;
    friend auto operator<=>(const Locale &, const Locale &) = default;
};

/// One product the store sells.
struct Product
{
    std::string productIdentifier;
    std::string localizedTitle;
    Decimal price;
    Locale priceLocale;
};

/// The answer to a products request.
struct ProductsResponse
{
    std::vector<Product> products;
    /// Asked-for identifiers the store does not know.
    std::vector<std::string> invalidProductIdentifiers;

    std::string description() const;
};

enum class PaymentTransactionState { purchasing, purchased, failed, restored, deferred };

/// One payment's progress as the store reports it.
struct PaymentTransaction
{
    /// The store's identifier of this transaction; finishTransaction names it back.
    std::string transactionIdentifier;
    PaymentTransactionState state = PaymentTransactionState::purchasing;
    /// The product of the transaction's payment.
    std::string productIdentifier;
};

class PaymentBackend;

/// Told of transactions, on the backend's thread, until it removes itself.
class PaymentTransactionObserver
{
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentBackend &backend,
                                                 const std::vector<PaymentTransaction> &) = 0;
};

/// One request for a set of products; the answer comes once, on any thread.
class ProductsRequest
{
public:
    using ResponseHandler = std::function<void(ProductsRequest &, const ProductsResponse &)>;

    virtual ~ProductsRequest() = default;
    virtual const std::set<std::string> &productIdentifiers() const = 0;
    /// Starts the request; `onResponse` gets the answer. A request that fails never answers.
    virtual void start(ResponseHandler onResponse) = 0;
    std::string description() const;
};

/// The store behind the tip jar. A transaction stays with the backend, and is reported again
/// at the next launch, until it is finished.
class PaymentBackend
{
public:
    virtual ~PaymentBackend() = default;

    /// Whether this user can pay at all; asked each time a screen is built.
    virtual bool canMakePayments() = 0;
    virtual std::shared_ptr<ProductsRequest>
    makeProductsRequest(std::set<std::string> productIdentifiers) = 0;
    /// Starts a payment for the product; its outcome reaches the observers.
    virtual void addPayment(const Product &product) = 0;
    virtual void finishTransaction(const PaymentTransaction &transaction) = 0;
    /// The observer is borrowed until it is removed.
    virtual void addTransactionObserver(PaymentTransactionObserver &observer) = 0;
    virtual void removeTransactionObserver(PaymentTransactionObserver &observer) = 0;
};

/// The backend of a desktop without a store: it sells nothing and charges nothing. Products
/// requests answer at once with no products; a payment, should one be asked for, fails.
class NoPaymentBackend final : public PaymentBackend
{
public:
    bool canMakePayments() override { return false; }
    std::shared_ptr<ProductsRequest>
    makeProductsRequest(std::set<std::string> productIdentifiers) override;
    void addPayment(const Product &product) override;
    void finishTransaction(const PaymentTransaction &) override {}
    void addTransactionObserver(PaymentTransactionObserver &observer) override;
    void removeTransactionObserver(PaymentTransactionObserver &observer) override;

private:
    std::vector<PaymentTransactionObserver *> observers_;
};

} // namespace orbiscribe
