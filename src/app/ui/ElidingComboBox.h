// A pop-up list of texts from outside (device names, window titles): each entry shows its
// text on one line (PlainText::oneLine), shortened with "…" to the room the open list has in
// the window that holds the box, and the closed box shortens the current entry's text to its
// own room; where a text is shortened, the entry's or the box's tool tip holds the whole
// text. The box asks for the room of its minimum contents length, never for its longest
// entry's, so no entry widens the window.
#pragma once
#include <QComboBox>

class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    // The role that holds an entry's whole text (its display text may be shortened).
    static constexpr int kWholeTextRole = Qt::UserRole + 1;

    ElidingComboBox(int minimumContentsLength, QWidget* parent = nullptr);

    // Adds an entry of a text from outside.
    void addEntry(const QIcon& icon, const QString& text, const QVariant& data);
    // The whole text of the entry at `index` (its display text where it was not shortened).
    QString wholeText(int index) const;
    // What the closed box shows.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshToolTip();
    // The closed box's room for its text.
    int textRoom() const;
};
