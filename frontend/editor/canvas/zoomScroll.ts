// Where the canvas wrapper scrolls to when the zoom changes: the page point at the centre of the
// view stays there, and the offset never leaves the range the new page size can scroll (the
// webview kept an offset the page no longer had, leaving it above the view out of reach).

/** The page's place in the wrapper's content at one zoom, and the scroll offset seen with it. */
export interface ZoomView {
  zoom: number
  /** The page's top-left corner in the wrapper's scrolled content, in pixels. */
  pageLeft: number
  pageTop: number
  scrollLeft: number
  scrollTop: number
}

export interface ScrollRoom {
  /** The wrapper's visible size. */
  width: number
  height: number
  /** The largest offsets the content allows now. */
  maxLeft: number
  maxTop: number
}

const within = (value: number, max: number) => (Number.isFinite(value) ? Math.min(Math.max(0, value), Math.max(0, max)) : 0)

/**
 * The scroll offsets after a zoom from `before` to `after.zoom`, the page now at `after.pageLeft`
 * and `after.pageTop`.
 */
export function scrollAfterZoom(
  before: ZoomView,
  after: { zoom: number; pageLeft: number; pageTop: number },
  room: ScrollRoom,
): { left: number; top: number } {
  const ratio = after.zoom / before.zoom
  const centreX = before.scrollLeft + room.width / 2 - before.pageLeft
  const centreY = before.scrollTop + room.height / 2 - before.pageTop
  return {
    left: within(after.pageLeft + centreX * ratio - room.width / 2, room.maxLeft),
    top: within(after.pageTop + centreY * ratio - room.height / 2, room.maxTop),
  }
}
