#include <QRegion>

#include "engine/engine.h"
#include "ui/pill.h"
#include "ui/pill_shapes.h"

namespace mirla {

QRectF Pill::_drawn_rect() const {
    return QRectF((width() - cur_w) / 2, (height() - cur_h) / 2, cur_w, cur_h);
}

void Pill::_follow_compositing() {
    const bool opaque = !composites_();
    if (opaque == _opaque) return;
    _opaque = opaque;
    if (_opaque)
        _shape_to_outline();
    else
        clearMask();
    update();
}

void Pill::_shape_to_outline() {
    const EngineState state = engine.state();
    const bool active = state == EngineState::recording || state == EngineState::processing;
    const QRegion outline(pill_outline(active, _drawn_rect()).toFillPolygon().toPolygon());
    // The shape changes only while the size eases; a settled pill costs the display server nothing.
    if (outline != mask()) setMask(outline);
}

}  // namespace mirla
