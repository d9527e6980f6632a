// The yardstick for the idle client's CPU use: nothing but a frameless translucent 218 × 38 window that
// repaints a small rounded square every 30 ms.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class Window : public QWidget {
  public:
    Window() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
        setAttribute(Qt::WA_TranslucentBackground);
        resize(218, 38);
        connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        timer_.start(30);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(31, 61, 43));
        painter.drawRoundedRect(QRectF(94, 4, 30, 30), 8.1, 8.1);
    }

  private:
    QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.show();
    return app.exec();
}
