// OGRE 1.12's side of the peer workloads, drawn with its fixed-function GL
// render system into a 1200 x 800 window with 2 samples asked.
// Usage: peer_ogre room|shadows|particles DATA_DIR [frames [picture.png]]
// Runs until killed (or for the given number of frames, then saves the last
// one when a picture is named). The runner counts
// frames with its swap counter and reads the processor time from /proc.
#include <Ogre.h>
#include <OgreBillboardParticleRenderer.h>
#include <OgreParticleAffector.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout.h"
#include "peer_mesh.h"

using namespace peers;

namespace {

Ogre::MeshPtr makeMesh(Ogre::SceneManager* sm, const std::string& name, const MeshData& d,
                       const std::string& material) {
    Ogre::ManualObject* mo = sm->createManualObject();
    mo->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    for (int i = 0; i < d.vertexCount(); ++i) {
        mo->position(d.positions[i * 3], d.positions[i * 3 + 1], d.positions[i * 3 + 2]);
        mo->normal(d.normals[i * 3], d.normals[i * 3 + 1], d.normals[i * 3 + 2]);
        mo->textureCoord(d.uvs[i * 2], d.uvs[i * 2 + 1]);
    }
    for (size_t i = 0; i + 2 < d.indices.size(); i += 3) mo->triangle(d.indices[i], d.indices[i + 1], d.indices[i + 2]);
    mo->end();
    Ogre::MeshPtr mesh = mo->convertToMesh(name);
    sm->destroyManualObject(mo);
    mesh->buildEdgeList();
    mesh->prepareForShadowVolume();
    return mesh;
}

Ogre::MaterialPtr litMaterial(const std::string& name, const float diffuse[3], float ambient, float specular,
                              float shininess) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, "General");
    Ogre::Pass* p = m->getTechnique(0)->getPass(0);
    p->setLightingEnabled(true);
    p->setAmbient(ambient, ambient, ambient);
    p->setDiffuse(diffuse[0], diffuse[1], diffuse[2], 1.0f);
    p->setSpecular(specular, specular, specular, 1.0f);
    p->setShininess(shininess);
    Ogre::TextureUnitState* t = p->createTextureUnitState("Plain.png");
    t->setTextureAddressingMode(Ogre::TextureUnitState::TAM_WRAP);
    t->setTextureFiltering(Ogre::TFO_TRILINEAR);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peer_ogre room|shadows|particles DATA_DIR [frames [picture.png]]\n");
        return 2;
    }
    const std::string mode = argv[1], data = argv[2];
    const long frames = argc > 3 ? atol(argv[3]) : -1;
    const bool shadows = mode == "shadows", particles = mode == "particles";
    if (!shadows && !particles && mode != "room") {
        fprintf(stderr, "peer_ogre: unknown workload %s\n", mode.c_str());
        return 2;
    }

    Ogre::LogManager* logs = new Ogre::LogManager();
    logs->createLog("peer_ogre.log", true, false, true);
    Ogre::Root* root = new Ogre::Root("", "", "");
    const std::string plugins = OGRE_PLUGIN_DIR;
    root->loadPlugin(plugins + "/RenderSystem_GL");
    root->loadPlugin(plugins + "/Codec_STBI");
    root->loadPlugin(plugins + "/Plugin_ParticleFX");
    Ogre::RenderSystem* rs = root->getRenderSystemByName("OpenGL Rendering Subsystem");
    if (!rs) {
        fprintf(stderr, "peer_ogre: no OpenGL render system\n");
        return 1;
    }
    root->setRenderSystem(rs);
    root->initialise(false);
    Ogre::NameValuePairList params;
    // OGRE offers only the sample counts the driver has configs for: on
    // llvmpipe 0 or 4, and it drops any other value to 0. The others ask for
    // 2 and get 4, so OGRE asks for the 4 they get.
    params["FSAA"] = "4";
    params["vsync"] = "false";
    Ogre::RenderWindow* window = root->createRenderWindow("peer_ogre", kWidth, kHeight, false, &params);
    window->setActive(true);
    window->setAutoUpdated(true);

    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(data, "FileSystem", "General");
    // OGRE's own programs for extruding shadow volumes on the GPU.
    groups.addResourceLocation(OGRE_MEDIA_DIR "/ShadowVolume", "FileSystem", "General");
    groups.initialiseAllResourceGroups();

    Ogre::SceneManager* sm = root->createSceneManager();
    Ogre::Camera* cam = sm->createCamera("camera");
    Ogre::SceneNode* camNode = sm->getRootSceneNode()->createChildSceneNode();
    camNode->attachObject(cam);
    camNode->setPosition(kCamera[0], kCamera[1], kCamera[2]);
    camNode->pitch(Ogre::Degree(kCameraPitch));
    cam->setNearClipDistance(kNear);
    cam->setFarClipDistance(kFar);
    cam->setFOVy(Ogre::Degree(kFovY));
    cam->setAspectRatio(Ogre::Real(kWidth) / Ogre::Real(kHeight));
    Ogre::Viewport* vp = window->addViewport(cam);
    vp->setBackgroundColour(Ogre::ColourValue(kClear[0], kClear[1], kClear[2]));

    std::vector<Ogre::SceneNode*> boxes;
    if (particles) {
        Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("sprite", "General");
        Ogre::Pass* p = m->getTechnique(0)->getPass(0);
        p->setLightingEnabled(false);
        // Added by the sprite's alpha, no depth test, as Quorval draws them.
        p->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
        p->setDepthWriteEnabled(false);
        p->setDepthCheckEnabled(false);
        p->setVertexColourTracking(Ogre::TVC_DIFFUSE);
        // Mipmapped trilinear, as the room's textures here and Quorval's default.
        p->createTextureUnitState("particle.png")->setTextureFiltering(Ogre::TFO_TRILINEAR);
        Ogre::ParticleSystem* ps = sm->createParticleSystem(kParticles, "General");
        ps->setMaterialName("sprite");
        ps->setDefaultDimensions(2 * kParticleHalfSize, 2 * kParticleHalfSize);
        ps->setSortingEnabled(false);
        ps->setCullIndividually(false);
        // One move a frame (each frame is handed 10 ms): lives of 1 ... 90
        // moves, speeds up to kRadius a move per axis in Quorval's cube of
        // directions, here the same root-mean-square speed over a sphere.
        Ogre::ParticleEmitter* em = ps->addEmitter("Point");
        em->setDirection(Ogre::Vector3::UNIT_Y);
        em->setAngle(Ogre::Degree(180));
        em->setParticleVelocity(0.0f, kRadius * std::sqrt(3.0f) * 100.0f);
        em->setTimeToLive(0.01f, kLife * 0.01f);
        em->setEmissionRate(kParticles * 4.0f / (kLife * 0.01f));
        em->setColour(Ogre::ColourValue(kRgb1[0], kRgb1[1], kRgb1[2]));
        Ogre::ParticleAffector* fade = ps->addAffector("ColourInterpolator");
        char colour[64];
        snprintf(colour, sizeof colour, "%g %g %g 1", kRgb1[0], kRgb1[1], kRgb1[2]);
        fade->setParameter("colour0", colour);
        fade->setParameter("time0", "0");
        snprintf(colour, sizeof colour, "%g %g %g 1", kRgb2[0], kRgb2[1], kRgb2[2]);
        fade->setParameter("colour1", colour);
        fade->setParameter("time1", "1");
        Ogre::SceneNode* n = sm->getRootSceneNode()->createChildSceneNode();
        n->setPosition(kEmitter[0], kEmitter[1], kEmitter[2]);
        n->attachObject(ps);
    } else {
        // GL's light model ambient (0.2) plus the light's own ambient (0.5):
        // OGRE has only the scene's ambient.
        sm->setAmbientLight(Ogre::ColourValue(0.2f + kLightAmbient, 0.2f + kLightAmbient, 0.2f + kLightAmbient));
        Ogre::Light* light = sm->createLight();
        light->setType(Ogre::Light::LT_POINT);
        light->setDiffuseColour(kLightDiffuse, kLightDiffuse, kLightDiffuse);
        light->setSpecularColour(kLightSpecular, kLightSpecular, kLightSpecular);
        Ogre::SceneNode* ln = sm->getRootSceneNode()->createChildSceneNode();
        ln->setPosition(kLight[0], kLight[1], kLight[2]);
        ln->attachObject(light);
        if (shadows) {
            // Modulative: the shadowed parts darkened by one colour after the
            // lit scene, as Quorval darkens them (black at 0.6: 0.4 left).
            sm->setShadowTechnique(Ogre::SHADOWTYPE_STENCIL_MODULATIVE);
            sm->setShadowColour(Ogre::ColourValue(0.4f, 0.4f, 0.4f));
        }

        MeshData floorData, cubeData;
        if (!loadMesh(data + "/floor.obj", 1.0f, floorData) || !loadMesh(data + "/cube.obj", kBoxScale, cubeData)) {
            fprintf(stderr, "peer_ogre: cannot read floor.obj and cube.obj in %s\n", data.c_str());
            return 1;
        }
        litMaterial("plane", kPlaneDiffuse, kPlaneAmbient, kPlaneSpecular, kPlaneShininess);
        Ogre::MeshPtr floorMesh = makeMesh(sm, "floor", floorData, "plane");
        Ogre::MeshPtr cubeMesh = makeMesh(sm, "cube", cubeData, "plane");
        for (int k = 0; k < 3; ++k) {
            Ogre::Entity* e = sm->createEntity(floorMesh);
            e->setCastShadows(false);
            Ogre::SceneNode* n = sm->getRootSceneNode()->createChildSceneNode();
            n->setPosition(kPlanes[k][0], kPlanes[k][1], kPlanes[k][2]);
            n->pitch(Ogre::Degree(kPlaneTurn[k][0]));
            n->roll(Ogre::Degree(kPlaneTurn[k][2]));
            n->attachObject(e);
        }
        for (int k = 0; k < kBoxes; ++k) {
            float p[3], c[3];
            boxPosition(k, p);
            boxColour(k, c);
            std::string name = "box" + std::to_string(k);
            litMaterial(name, c, kBoxAmbient, kBoxSpecular, kBoxShininess);
            Ogre::Entity* e = sm->createEntity(cubeMesh);
            e->setMaterialName(name);
            e->setCastShadows(shadows);
            Ogre::SceneNode* n = sm->getRootSceneNode()->createChildSceneNode();
            n->setPosition(p[0], p[1], p[2]);
            n->yaw(Ogre::Degree(boxYaw(k)));
            n->attachObject(e);
            boxes.push_back(n);
        }
    }

    for (long f = 0; frames < 0 || f < frames; ++f) {
        if (window->isClosed()) break;
        for (Ogre::SceneNode* n : boxes) n->yaw(Ogre::Degree(kSpin));
        if (!root->renderOneFrame(0.01f)) break;
        if (f == 0) {
            GLint samples = 0;
            glGetIntegerv(GL_SAMPLES, &samples);
            fprintf(stderr, "peer_ogre: %d samples per pixel\n", int(samples));
        }
    }
    if (argc > 4) window->writeContentsToFile(argv[4]);
    delete root;
    delete logs;
    return 0;
}
