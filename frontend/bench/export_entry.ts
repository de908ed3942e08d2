// What the export-cost benchmark drives: the page's own modules, bundled for Node.
export { convertTemplateToBackend } from '../foundation/model/convert'
export { exportPDF } from '../foundation/bridge/pdf'
export { setIPCConfirmed } from '../foundation/readiness'
export { writeFile } from '../foundation/shell/fs'
