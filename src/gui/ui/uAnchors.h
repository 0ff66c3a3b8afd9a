// Anchoring of child controls placed at fixed pixel positions: a child anchored to the right
// (or bottom) edge keeps its distance to that edge as the parent resizes; anchored to both
// opposite edges it stretches. The helper object is owned by the parent.
#pragma once

#include <QSize>
#include <Qt>

class QWidget;

// designed: the parent's size the child's geometry was laid out for.
void Anchor(QWidget* child, Qt::Edges edges, const QSize& designed);
