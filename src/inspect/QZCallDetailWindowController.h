#pragma once
// QZCallDetailWindowController: the call values window of a calls document: a two-column table of the
// derived parameters of one call, names in ascending order (upper case before lower case). The calls
// document makes it once, keeps it, and gives it the details of its last selected call. Main thread.

#include <QMap>
#include <QWidget>

#include <optional>

class QStandardItemModel;
class QTableView;

class QZCallDetailWindowController : public QWidget {
    Q_OBJECT
public:
    using Details = QMap<QString, float>;

    explicit QZCallDetailWindowController(QWidget* parent = nullptr);
    ~QZCallDetailWindowController() override;

    const std::optional<Details>& callDetails() const { return m_callDetails; }
    void setCallDetails(std::optional<Details> details) { m_callDetails = std::move(details); }
    // Shows the current details in the table.
    void reloadData();
    // Brings the window to the front with `details`: what the calls document's "show call details"
    // command does.
    void showDetails(std::optional<Details> details);

    QTableView* detailTableView() const { return m_detailTableView; }

private:
    QTableView* m_detailTableView = nullptr;
    QStandardItemModel* m_model = nullptr;
    std::optional<Details> m_callDetails;
};
